#pragma once
// An animator controller as data: parameters, the states of layer 0 (a clip or
// a 1D blend of clips by a float parameter) and the transitions between them,
// with the clips it plays. Shared by every animator that uses it.
#include <memory>
#include <string>
#include <vector>

#include "engine/anim/clip.h"

namespace eng {

enum class AnimatorParameterType { Float, Int, Bool };

struct AnimatorParameter {
  std::string name;                                    // looked up by Animator::StringToHash(name)
  AnimatorParameterType type = AnimatorParameterType::Float;
  float defaultFloat = 0.0f;                           // start value of a float
  int defaultInt = 0;                                  // start value of an int
  bool defaultBool = false;                            // start value of a bool
};

enum class ConditionMode {
  If,        // bool is true
  IfNot,     // bool is false
  Greater,   // float or int > threshold
  Less,      // float or int < threshold
  Equals,    // int == threshold
  NotEqual,  // int != threshold
};

struct AnimatorCondition {
  ConditionMode mode = ConditionMode::If;
  std::string parameter;   // the parameter's name
  float threshold = 0.0f;  // compared value (ints compare rounded)
};

// One clip of a 1D blend, placed at a parameter value.
struct BlendChild {
  std::string clip;        // clip name
  float threshold = 0.0f;  // parameter value where this clip has full weight
  float timeScale = 1.0f;  // playback rate of this clip within the blend
};

struct AnimatorState {
  std::string name;                  // "Idle", "SitDown" (state info's IsName)
  std::string clip;                  // clip name for a plain state; empty for a blend
  std::string blendParameter;        // float parameter of a 1D blend
  std::vector<BlendChild> blend;     // 1D blend children, thresholds ascending
  float speed = 1.0f;                // playback rate, multiplied by the animator's speed
  bool isBlend() const { return !blend.empty(); }  // a 1D blend rather than one clip
};

struct AnimatorTransition {
  std::string from;                      // source state name; "*" means from any state
  std::string to;                        // destination state name
  std::vector<AnimatorCondition> conditions;  // all must hold
  bool hasExitTime = false;              // also wait until the source reaches exitTime
  float exitTime = 1.0f;                 // normalised time of the source state
  float duration = 0.25f;                // cross-fade, s
  bool canTransitionToSelf = false;      // an any-state transition may restart its own target
};

class AnimatorController {
public:
  std::string name;                               // for logs and the pose sheet
  std::vector<AnimatorParameter> parameters;      // by name
  std::vector<AnimatorState> states;              // layer 0
  std::vector<AnimatorTransition> transitions;    // checked in order, any-state ones first
  std::string defaultState;                       // entry state (empty: the first state)
  std::vector<AnimationClipPtr> clips;            // every clip the states play

  const AnimationClip* FindClip(const std::string& clipName) const;  // null when absent
  int FindState(const std::string& stateName) const;  // -1 when absent
  int FindParameter(const std::string& paramName) const;  // -1 when absent
  int defaultStateIndex() const;  // the entry state's index, -1 with no states
  // The state's length at blend weights for its own parameter value `blendValue`
  // (for a plain state, its clip's length; 0 without a clip).
  float StateLength(const AnimatorState& s, float blendValue) const;

  // The controller (without its clips) as JSON text, and back: the clips are
  // taken by name from `clips`. Malformed text gives null and one log line.
  std::string ToJson() const;
  static std::shared_ptr<AnimatorController> FromJson(const std::string& text,
                                                      std::vector<AnimationClipPtr> clips);
  // The controller carried by a glTF model file (null plus one log line when
  // the file is missing, malformed or carries none).
  static std::shared_ptr<AnimatorController> Load(const std::string& path);
};

using AnimatorControllerPtr = std::shared_ptr<AnimatorController>;

}  // namespace eng
