// The glTF library's own code, in a unit of its own: it is the slowest part of
// the generator to compile, and apart from props.cpp it builds in parallel.
#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#include <tiny_gltf.h>
