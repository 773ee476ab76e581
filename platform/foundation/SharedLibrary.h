#pragma once
// A shared library opened when a facility is first used rather than linked at start (start-up
// loads fewer libraries), and its functions looked up by name. The first failure is kept, so the
// facility can say why it is missing. Users link ${CMAKE_DL_LIBS}.
#include <dlfcn.h>

#include <string>

namespace rg {

class SharedLibrary {
 public:
  // The handle is never closed: the functions stay in use until the process ends.
  explicit SharedLibrary(const std::string& soname)
      : name_(soname), handle_(dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (handle_) return;
    const char* why = dlerror();
    error_ = why ? why : name_ + " cannot be loaded";
  }

  // Looks `symbol` up into `function`; null, with the reason kept, when it is missing.
  template <class F>
  bool bind(const char* symbol, F& function) {
    function = handle_ ? reinterpret_cast<F>(dlsym(handle_, symbol)) : nullptr;
    if (!function && error_.empty()) error_ = name_ + " has no " + symbol;
    return function != nullptr;
  }

  // Empty while the library and every function asked for were found.
  const std::string& error() const { return error_; }

 private:
  std::string name_;
  void* handle_;
  std::string error_;
};

}  // namespace rg
