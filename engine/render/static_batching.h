#pragma once
// Merges the still geometry of a subtree into a few big buffers: one group per
// material and colour override (and shadow switches and layer), each split in
// halves along its longest side until a part spans at most chunkSize on the
// ground and holds at most maxChunkVertices; every part has its own bounds and
// is culled against the view. The picture stays as drawn unbatched, but for
// the contact shading baked in (shadeContacts).
#include <cstddef>

namespace eng {

class SceneObject;

struct StaticBatchInfo {
  int renderers = 0;  // mesh renderers merged
  int chunks = 0;     // merged draw units made
  size_t vertices = 0;  // vertices copied into them
  size_t shaded = 0;    // of those, darkened by their neighbours (contact shading)
};

class StaticBatching {
public:
  // Merges every active, enabled MeshRenderer under root (root included) that
  // is not batched yet. The merged renderers stop drawing themselves; turning
  // one off later (or destroying it) removes it from its chunk. Moving a merged
  // object does not move its geometry. The batch lives as long as root.
  static StaticBatchInfo Combine(SceneObject* root);
  // Widest spread of object centres in one chunk, m.
  static inline float chunkSize = 400.0f;
  // Most vertices in one chunk.
  static inline size_t maxChunkVertices = 65536;
  // Bake contact shading into the merged vertices' colours: where a neighbour
  // hides part of the sky close by (a wall's foot, under an awning) the
  // surface darkens, at no cost per frame (see contact_shade.h).
  static inline bool shadeContacts = true;
};

}  // namespace eng
