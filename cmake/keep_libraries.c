/* Linked into every program of the sanitizer build: dlclose does nothing, so
 * a shared library stays loaded until the process ends. The GL driver is
 * opened and closed again by the window layer; unloaded, the memory it still
 * holds looks leaked to LeakSanitizer (which runs at exit) and its frames
 * cannot even be named. Loaded, that memory is reachable from the driver and
 * any leak left is reported with the library's name. */
int dlclose(void *handle) {
  (void)handle;
  return 0;
}
