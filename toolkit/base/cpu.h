#pragma once
// Processor features for the few loops that carry an AVX2 version.

namespace tk {

// True when the processor runs AVX2 code. Asked at the first call, not through load-time
// resolvers (ifuncs): those run while libraries are being relocated, before sanitizer
// runtimes and other constructors are ready.
bool cpuHasAvx2();

}  // namespace tk

// Defines `name` with the given parameter list, running `body` (a function taking the same
// arguments, forced inline) compiled once for AVX2 and once for the baseline, and choosing
// between them at the call. Integer and strict floating-point loops give the same results
// either way.
#define TK_AVX2_DISPATCH(name, body, params, args)                      \
    __attribute__((target("avx2"), noinline)) void name##Avx2 params { \
        body args;                                                      \
    }                                                                   \
    __attribute__((noinline)) void name##Base params {                  \
        body args;                                                      \
    }                                                                   \
    void name params {                                                  \
        if (::tk::cpuHasAvx2()) {                                       \
            name##Avx2 args;                                            \
        } else {                                                        \
            name##Base args;                                            \
        }                                                               \
    }
