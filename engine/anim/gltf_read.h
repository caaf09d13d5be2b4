#pragma once
// Reading a glTF file into the parser library's model (engine/anim only;
// model.cpp turns it into an eng::Model).
//
// The files the engine writes itself (Model::Save: the generated characters
// and props) are read by a reader of our own in one pass over the text: it
// fills the library's model straight from the characters, without the
// library's JSON tree, and decodes the embedded buffers in place. It takes
// only what that writer emits, exactly as it is spelled (each member of the
// type the format gives it, no extensions, images or textures, no escapes but
// the plain ones); on anything else it declines, and the library's own parser
// reads the file from scratch, so a file of any other shape loads as it always
// has and a broken one gets the library's reason. For the files it takes, the
// result equals the library's member for member, except the library's legacy
// copies of the material values (Material::values, additionalValues), which
// nothing here reads and which stay empty.
#include <string>

namespace tinygltf {
class Model;
}

namespace eng::gltf {

enum class Reader {
  Any,      // ours, and the library's when ours declines (what Model::Load uses)
  Ours,     // ours only: false with err "declined" when it does not take the file
  Library,  // the library's only
};

// Parses the .gltf or .glb file at `path` into `g`; false with the reason in
// `err`. A .glb's container is checked before either reader sees it.
bool ReadFile(const std::string& path, tinygltf::Model& g, std::string& err, Reader reader = Reader::Any);

}  // namespace eng::gltf
