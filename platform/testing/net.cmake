# Network test support: a scripted HTTP transport, a loopback HTTP server (cpp-httplib, kept
# out of the header; Debian's copy is a compiled library whose flags come from pkg-config) and a
# loopback server of raw answers.
add_library(rg_testing_net FakeHttpTransport.cpp LoopbackHttpServer.cpp RawAnswerServer.cpp)
target_link_libraries(rg_testing_net PUBLIC rg_net rg_foundation PRIVATE PkgConfig::HTTPLIB Threads::Threads)
