# Warnings and sanitizers for every target of the project, through one interface library
# that each target links, so third-party code built in the tree is not affected.
add_library(keyvane_compile_flags INTERFACE)
target_compile_options(keyvane_compile_flags INTERFACE -Wall -Wextra -Wpedantic)
if(KEYVANE_WERROR)
    target_compile_options(keyvane_compile_flags INTERFACE -Werror)
endif()

# What is installed names no path of the build folder, debugging information included: the
# build folder's own files (the compiler's working folder, generated sources) are recorded
# relative to it, as distributions build.
if(KEYVANE_INSTALLS)
    add_compile_options("-ffile-prefix-map=${PROJECT_BINARY_DIR}=.")
endif()

# Hardening, as Debian builds every package (dpkg-buildflags with hardening=+all), for every
# target of the tree, third-party code built in it included, since all of it ends up in the
# programs that parse what web sites send and handle PINs: a canary on stacks that hold arrays,
# probed stack growth, landing pads for indirect branches (CET, on x86), a read-only GOT bound
# at load time, position-independent executables. _FORTIFY_SOURCE checks sizes only where the
# optimiser sees them, so the Debug builds, which are the sanitizer presets, go without it; the
# sanitizers check every access themselves, through interceptors that the fortified functions
# would bypass, so no sanitized build fortifies.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong)
foreach(_keyvane_flag IN ITEMS -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "KEYVANE_HAVE${_keyvane_flag}" _keyvane_have)
    check_cxx_compiler_flag(${_keyvane_flag} ${_keyvane_have})
    if(${_keyvane_have})
        add_compile_options(${_keyvane_flag})
    endif()
endforeach()
add_link_options(LINKER:-z,relro LINKER:-z,now)
if(NOT KEYVANE_SANITIZE AND NOT KEYVANE_FUZZ)
    add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endif()

if(KEYVANE_SANITIZE)
    list(JOIN KEYVANE_SANITIZE "," _keyvane_sanitizers)
    add_compile_options(-fsanitize=${_keyvane_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${_keyvane_sanitizers})
    # GCC warns that ThreadSanitizer cannot model atomic_thread_fence, which Qt's own headers
    # use (global statics in code that Qt's QML compiler generates); the warning is about Qt,
    # not about this project, and must not fail the -Werror build.
    if("thread" IN_LIST KEYVANE_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_compile_options(-Wno-tsan)
    endif()
endif()

# The sanitizer builds, which are there to run the tests, compile each library and module as one
# unit (CMake's unity build): the files of a library include the same headers and instantiate the
# same templates, which one unit compiles once, in about 40% less time. What other builds ship,
# and check for warnings, is compiled file by file. A file that shares a name of its anonymous
# namespace with another file of its library is marked SKIP_UNITY_BUILD_INCLUSION where the
# library is declared.
if(KEYVANE_SANITIZE)
    set(CMAKE_UNITY_BUILD ON)
endif()

# lld, where it is installed (scripts/install-deps installs it), links a test program in less than
# half the time of GNU ld. The sanitizer and fuzz builds, which install nothing, link everything
# with it; the other builds link their test programs with it (tests/CMakeLists.txt), and what
# they install with the toolchain's default linker. Without lld everything links with the
# default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld KEYVANE_HAVE_LLD)
if(KEYVANE_HAVE_LLD AND (KEYVANE_SANITIZE OR KEYVANE_FUZZ))
    add_link_options(-fuse-ld=lld)
endif()

# Fuzzing: every library is instrumented for coverage and AddressSanitizer; the fuzz targets
# themselves link libFuzzer's main (keyvane_add_fuzzer in tests/fuzz).
if(KEYVANE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "KEYVANE_FUZZ needs clang (use the 'fuzz' preset)")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
