#include "game/play/Npc.h"

// The vendor's behaviour (start-up scaling, serving, turning) lives in this
// unit; the fields above are what the builders configure.
