# The browser build (WebAssembly + WebGL 2), configured by scripts/web.sh with
# Emscripten's toolchain. The libraries come from TAVRO_WEB_PREFIX (SDL2,
# Bullet, FreeType, HarfBuzz built from Debian's sources by scripts/web.sh)
# and TAVRO_WEB_WEBP (libwebp's decoder, likewise);
# header-only libraries are Debian's own, linked one by one into a private
# include folder so no other host header can leak into the build. The targets
# below carry the names the modules use, so their find_package calls are
# skipped. No tests, benchmarks, tools or content generators: those are native.
set(TAVRO_WEB_PREFIX "" CACHE PATH "Where scripts/web.sh installed the web libraries")
if(NOT TAVRO_WEB_PREFIX OR NOT EXISTS ${TAVRO_WEB_PREFIX}/lib/libSDL2.a)
  message(FATAL_ERROR "TAVRO_WEB_PREFIX must name the web libraries' prefix (scripts/web.sh builds it)")
endif()
set(TAVRO_WEB_WEBP "" CACHE PATH "Where scripts/web.sh installed libwebp's decoder")
if(NOT TAVRO_WEB_WEBP OR NOT EXISTS ${TAVRO_WEB_WEBP}/lib/libwebpdecoder.a)
  message(FATAL_ERROR "TAVRO_WEB_WEBP must name libwebp's decoder prefix (scripts/web.sh builds it)")
endif()
set(TAVRO_TESTS OFF CACHE BOOL "" FORCE)
set(TAVRO_BENCH OFF CACHE BOOL "" FORCE)

# C++ exceptions are used (JSON parsing, file systems); they are off by default
# here. WebAssembly's own exception handling, not the JavaScript emulation: with
# the emulation every call that may throw inside a try or past a destructor
# leaves WebAssembly through a JavaScript wrapper, which costs a headless
# bazaar frame a sixth of its time; the native kind costs nothing until a throw.
add_compile_options(-fwasm-exceptions)
add_link_options(-fwasm-exceptions)
# 128-bit SIMD: the compiler packs the vector and matrix arithmetic of poses and
# transforms four lanes at a time, as it does natively with SSE. Each lane
# computes exactly what the scalar code would, in the same order.
add_compile_options(-msimd128)

set(_host ${CMAKE_BINARY_DIR}/host-include)
file(MAKE_DIRECTORY ${_host})
foreach(h glm nlohmann stb tiny_gltf.h)
  if(NOT EXISTS ${_host}/${h})
    file(CREATE_LINK /usr/include/${h} ${_host}/${h} SYMBOLIC)
  endif()
endforeach()

function(_tavro_web_lib name)
  cmake_parse_arguments(L "" "" "INCLUDES;LIBS;DEFS" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${L_INCLUDES}"
    INTERFACE_LINK_LIBRARIES "${L_LIBS}"
    INTERFACE_COMPILE_DEFINITIONS "${L_DEFS}")
endfunction()

set(_p ${TAVRO_WEB_PREFIX})
_tavro_web_lib(glm::glm INCLUDES ${_host})
_tavro_web_lib(Threads::Threads)
_tavro_web_lib(SDL2::SDL2 INCLUDES ${_p}/include/SDL2 LIBS ${_p}/lib/libSDL2.a)
_tavro_web_lib(PkgConfig::EPOXY LIBS "-sMAX_WEBGL_VERSION=2;-sMIN_WEBGL_VERSION=2")
add_library(tavro_web_stb STATIC ${PROJECT_SOURCE_DIR}/web/stb.c)
target_include_directories(tavro_web_stb SYSTEM PRIVATE ${_host}/stb)
target_compile_options(tavro_web_stb PRIVATE -w)
_tavro_web_lib(PkgConfig::STB INCLUDES ${_host}/stb LIBS tavro_web_stb)
_tavro_web_lib(PkgConfig::WEBP INCLUDES ${TAVRO_WEB_WEBP}/include LIBS ${TAVRO_WEB_WEBP}/lib/libwebpdecoder.a)
_tavro_web_lib(PkgConfig::BULLET INCLUDES ${_p}/include/bullet
  LIBS "${_p}/lib/libBulletDynamics.a;${_p}/lib/libBulletCollision.a;${_p}/lib/libLinearMath.a")
_tavro_web_lib(Freetype::Freetype INCLUDES ${_p}/include/freetype2 LIBS ${_p}/lib/libfreetype.a)
_tavro_web_lib(harfbuzz::harfbuzz INCLUDES ${_p}/include/harfbuzz LIBS ${_p}/lib/libharfbuzz.a)
_tavro_web_lib(Fontconfig::Fontconfig)  # none on the web: the font code uses the shipped fonts
_tavro_web_lib(OpenAL::OpenAL LIBS -lopenal)
_tavro_web_lib(TinyGLTF::TinyGLTF INCLUDES ${_host})
include_directories(SYSTEM ${_host})
