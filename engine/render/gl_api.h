#pragma once
// The GL entry points of the back end. Desktops and phones load them through
// libepoxy (GL 3.3 core or GLES 3.0); the browser build has WebGL 2, which is
// GLES 3.0 from the GLES 3 headers, and answers epoxy's two queries itself.
#if defined(__EMSCRIPTEN__)
#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

#include <cstring>

// GLES 3.0: the only version a page's WebGL 2 context reports.
inline int epoxy_gl_version() { return 30; }

inline bool epoxy_has_gl_extension(const char* name) {
  GLint n = 0;
  glGetIntegerv(GL_NUM_EXTENSIONS, &n);
  for (GLint i = 0; i < n; ++i) {
    const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (e && std::strcmp(e, name) == 0) return true;
  }
  return false;
}
#else
#include <epoxy/gl.h>
#endif
