# Network test support: a scripted HTTP transport and a loopback HTTP server (cpp-httplib, kept
# out of the header; Debian's copy is a compiled library whose flags come from pkg-config).
add_library(rg_testing_net FakeHttpTransport.cpp LoopbackHttpServer.cpp)
target_link_libraries(rg_testing_net PUBLIC rg_net rg_foundation PRIVATE PkgConfig::HTTPLIB Threads::Threads)
