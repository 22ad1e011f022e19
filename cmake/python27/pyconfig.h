/* Configuration header for building Python 2.7 extension modules for 32-bit
 * (i686-w64-mingw32) or 64-bit (x86_64-w64-mingw32) Windows against
 * python27.dll, used in place of the interpreter's own pyconfig.h, which
 * describes the Linux build machine.
 *
 * It says only what Python 2.7's public headers test when an extension module
 * includes them: the platform, the type sizes of the target, and how the
 * runtime was built, so that every declaration and inline macro matches the
 * python27.dll the module is loaded into. */
#ifndef Py_CONFIG_H
#define Py_CONFIG_H

#if !defined(_WIN32) || \
    !(defined(__i386__) && !defined(_WIN64) || defined(__x86_64__) && defined(_WIN64))
#error "this pyconfig.h describes the Windows targets i686-w64-mingw32 and x86_64-w64-mingw32 only"
#endif

/* Platform: Windows NT, Win32 API. The headers declare the Windows-only
 * entry points (PyExc_WindowsError, the MBCS codec) under these. */
#define MS_WINDOWS
#define MS_WIN32
#ifdef _WIN64
#define MS_WIN64
#endif
#define NT_THREADS
#define WITH_THREAD 1

/* The runtime is the shared python27.dll: with both of these the headers
 * declare the API __declspec(dllimport) (data symbols included, which is
 * what makes PyExc_* and the type objects resolve through the import table)
 * and declare PyMODINIT_FUNC __declspec(dllexport). */
#define Py_ENABLE_SHARED 1
#define HAVE_DECLSPEC_DLL

/* Type sizes of the ILP32 (32-bit) and LLP64 (64-bit) Windows targets: int
 * and long are 4 bytes on both. Py_ssize_t becomes Py_intptr_t, int on 32-bit
 * and long long on 64-bit, as in the runtime. Where size_t is wider than int
 * modsupport.h renames the module init entry Py_InitModule4 to
 * Py_InitModule4_64, the name the 64-bit runtime exports. */
#define SIZEOF_INT 4
#define SIZEOF_LONG 4
#define SIZEOF_LONG_LONG 8
#ifdef _WIN64
#define SIZEOF_VOID_P 8
#define SIZEOF_SIZE_T 8
#else
#define SIZEOF_VOID_P 4
#define SIZEOF_SIZE_T 4
#endif
#if __SIZEOF_INT__ != SIZEOF_INT || __SIZEOF_LONG__ != SIZEOF_LONG || \
    __SIZEOF_LONG_LONG__ != SIZEOF_LONG_LONG || __SIZEOF_POINTER__ != SIZEOF_VOID_P || \
    __SIZEOF_SIZE_T__ != SIZEOF_SIZE_T
#error "the compiler's type sizes differ from those of the Windows runtime"
#endif
#define HAVE_LONG_LONG 1
#define PY_LONG_LONG long long
#define HAVE_STDINT_H 1
#define HAVE_INTTYPES_H 1
#define HAVE_UINTPTR_T 1

/* Unicode as the Windows runtime stores it: UCS-2 in wchar_t, so the
 * Unicode API carries the PyUnicodeUCS2_ names that python27.dll exports. */
#define Py_USING_UNICODE 1
#define Py_UNICODE_SIZE 2
#define HAVE_USABLE_WCHAR_T 1
#define PY_UNICODE_TYPE wchar_t
#define HAVE_WCHAR_H 1
#if __SIZEOF_WCHAR_T__ != Py_UNICODE_SIZE
#error "wchar_t must be the runtime's 2-byte Py_UNICODE"
#endif

/* The runtime allocates objects with pymalloc; the PyObject_MALLOC family of
 * macros must call into it rather than into the C runtime's malloc. */
#define WITH_PYMALLOC 1
#define WITH_DOC_STRINGS 1

/* C library facts. HAVE_SNPRINTF keeps pyerrors.h from redefining snprintf
 * as _snprintf; the math entries keep pymath.h from re-declaring functions
 * that <math.h> already declares. */
#define HAVE_STDDEF_H 1
#define HAVE_ERRNO_H 1
#define HAVE_SNPRINTF 1
#define HAVE_COPYSIGN 1
#define HAVE_ROUND 1
#define HAVE_HYPOT 1
#define DOUBLE_IS_LITTLE_ENDIAN_IEEE754 1

#endif /* Py_CONFIG_H */
