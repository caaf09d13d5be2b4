#pragma once
// The characters' clips and animator controllers.
#include "assets/characters/rig.h"

namespace tavro::characters {

// Adds the player's clips and controller ("Speed", "Grounded", "Sneak", "Action").
void AddPlayerAnimation(eng::Model& model);
// Adds the vendor's clips and controller ("Talk").
void AddVendorAnimation(eng::Model& model);
// Adds the passers-by's clips and controller ("Speed", "Mode": 0 on foot, 1 talking, 2 seated).
void AddPeopleAnimation(eng::Model& model);

}  // namespace tavro::characters
