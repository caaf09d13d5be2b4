#pragma once
// The C++20 coroutine names in std. Some standard libraries we build with (the
// WebAssembly toolchain's) still ship them only as <experimental/coroutine>;
// there they are brought into std so the rest of the code reads the same.
#if __has_include(<coroutine>)
#include <coroutine>
#else
#pragma clang diagnostic ignored "-Wdeprecated-experimental-coroutine"
#include <experimental/coroutine>
namespace std {
using std::experimental::coroutine_handle;
using std::experimental::coroutine_traits;
using std::experimental::noop_coroutine;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace std
#endif
