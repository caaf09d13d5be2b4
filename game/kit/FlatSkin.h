#pragma once
// One draw per pass for a skinned figure dressed in plain colours: its
// sub-meshes, one per material, become one mesh whose vertices carry their
// material's colour, drawn with a single white material. A figure with six
// materials draws in two calls (main and shadow pass) instead of twelve.
#include <string>

namespace eng {
class SkinnedMeshRenderer;
}

namespace tavro {

// Merges `r`'s sub-meshes into one coloured by their materials, drawn with a
// material named `materialName`. Left as it is (false) when a material has a
// texture, is transparent or cut out, or the mesh has only one sub-mesh.
bool FlattenSkin(eng::SkinnedMeshRenderer& r, const std::string& materialName);

}  // namespace tavro
