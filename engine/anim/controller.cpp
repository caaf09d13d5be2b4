/*
 * Answers lookups on an animation graph and converts that graph to and from JSON text. Lookups are
 * linear searches by name, so the first of several equal names wins. FromJson reads parameters,
 * then states, then transitions, because a transition's target is checked against the states
 * already read. The clips travel beside the text, and Load takes a finished controller out of a
 * model file.
 */
#include "engine/anim/controller.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "engine/anim/model.h"
#include "engine/core/log.h"

namespace eng {

using nlohmann::json;

// Null entries in the list are skipped. The returned pointer is owned by clips, so it must not
// outlive them.
const AnimationClip* AnimatorController::FindClip(const std::string& clipName) const {
  for (const auto& c : clips)
    if (c && c->name == clipName) return c.get();
  return nullptr;
}

int AnimatorController::FindState(const std::string& stateName) const {
  for (size_t i = 0; i < states.size(); ++i)
    if (states[i].name == stateName) return static_cast<int>(i);
  return -1;
}

int AnimatorController::FindParameter(const std::string& paramName) const {
  for (size_t i = 0; i < parameters.size(); ++i)
    if (parameters[i].name == paramName) return static_cast<int>(i);
  return -1;
}

// A default name that matches no state falls back to state 0, just as an empty name does.
int AnimatorController::defaultStateIndex() const {
  int i = defaultState.empty() ? -1 : FindState(defaultState);
  if (i < 0 && !states.empty()) i = 0;
  return i;
}

float AnimatorController::StateLength(const AnimatorState& s, float blendValue) const {
  if (!s.isBlend()) {
    const AnimationClip* c = FindClip(s.clip);
    return c ? c->length : 0.0f;
  }
  // Blends run at the weighted length of their two neighbouring children.
  const auto& b = s.blend;
  auto len = [&](const BlendChild& ch) {
    const AnimationClip* c = FindClip(ch.clip);
    // A zero or negative time scale counts as 1, which also keeps the division below defined.
    float ts = ch.timeScale > 0.0f ? ch.timeScale : 1.0f;
    return c ? c->length / ts : 0.0f;
  };
  // Values outside the thresholds hold the end child. A blend with one child is also answered by
  // these two tests, so the loop always has a pair to work with.
  if (blendValue <= b.front().threshold) return len(b.front());
  if (blendValue >= b.back().threshold) return len(b.back());
  for (size_t i = 0; i + 1 < b.size(); ++i) {
    // The first upper threshold that reaches the value picks the pair. The value is already known
    // to lie above the lower threshold, so the span is positive.
    if (blendValue <= b[i + 1].threshold) {
      float f = InverseLerp(b[i].threshold, b[i + 1].threshold, blendValue);
      return LerpUnclamped(len(b[i]), len(b[i + 1]), f);
    }
  }
  return len(b.back());
}

namespace {

// These spellings are the file format: FromJson compares against the same three words.
const char* TypeName(AnimatorParameterType t) {
  switch (t) {
    case AnimatorParameterType::Float: return "float";
    case AnimatorParameterType::Int: return "int";
    case AnimatorParameterType::Bool: return "bool";
  }
  return "float";
}

const char* ModeName(ConditionMode m) {
  switch (m) {
    case ConditionMode::If: return "if";
    case ConditionMode::IfNot: return "ifNot";
    case ConditionMode::Greater: return "greater";
    case ConditionMode::Less: return "less";
    case ConditionMode::Equals: return "equals";
    case ConditionMode::NotEqual: return "notEqual";
  }
  return "if";
}

// Inverse of ModeName, so a new mode needs an entry in both. An unknown word returns false and
// leaves m as it was.
bool ParseMode(const std::string& s, ConditionMode& m) {
  static const std::pair<const char*, ConditionMode> table[] = {
      {"if", ConditionMode::If},           {"ifNot", ConditionMode::IfNot},
      {"greater", ConditionMode::Greater}, {"less", ConditionMode::Less},
      {"equals", ConditionMode::Equals},   {"notEqual", ConditionMode::NotEqual}};
  for (auto& [n, v] : table)
    if (s == n) {
      m = v;
      return true;
    }
  return false;
}

}  // namespace

std::string AnimatorController::ToJson() const {
  json j;
  j["name"] = name;
  j["defaultState"] = defaultState;
  j["parameters"] = json::array();
  for (const auto& p : parameters) {
    json q{{"name", p.name}, {"type", TypeName(p.type)}};
    if (p.type == AnimatorParameterType::Float) q["default"] = p.defaultFloat;
    if (p.type == AnimatorParameterType::Int) q["default"] = p.defaultInt;
    if (p.type == AnimatorParameterType::Bool) q["default"] = p.defaultBool;
    j["parameters"].push_back(q);
  }
  j["states"] = json::array();
  for (const auto& s : states) {
    json q{{"name", s.name}, {"speed", s.speed}};
    // A state is written either as a blend or as a single clip; a blend state's own clip name is
    // not stored.
    if (s.isBlend()) {
      q["blendParameter"] = s.blendParameter;
      q["blend"] = json::array();
      for (const auto& b : s.blend)
        q["blend"].push_back({{"clip", b.clip}, {"threshold", b.threshold}, {"timeScale", b.timeScale}});
    } else {
      q["clip"] = s.clip;
    }
    j["states"].push_back(q);
  }
  j["transitions"] = json::array();
  for (const auto& t : transitions) {
    json q{{"from", t.from}, {"to", t.to}, {"hasExitTime", t.hasExitTime}, {"exitTime", t.exitTime},
           {"duration", t.duration}, {"canTransitionToSelf", t.canTransitionToSelf}};
    q["conditions"] = json::array();
    for (const auto& c : t.conditions)
      q["conditions"].push_back({{"mode", ModeName(c.mode)}, {"parameter", c.parameter}, {"threshold", c.threshold}});
    j["transitions"].push_back(q);
  }
  return j.dump();
}

// Any exception while reading drops the half-built controller and gives null, so a caller never
// sees partial data.
std::shared_ptr<AnimatorController> AnimatorController::FromJson(const std::string& text,
                                                                 std::vector<AnimationClipPtr> clips) {
  auto c = std::make_shared<AnimatorController>();
  try {
    json j = json::parse(text);
    c->name = j.value("name", std::string());
    c->defaultState = j.value("defaultState", std::string());
    // The three lists are fetched with at(), which throws when the key is absent, though an empty
    // array is fine. Fields read with value() fall back to a default when absent but still throw
    // on a wrong type.
    for (const auto& p : j.at("parameters")) {
      AnimatorParameter q;
      q.name = p.at("name").get<std::string>();
      std::string type = p.value("type", std::string("float"));
      if (type == "float") {
        q.type = AnimatorParameterType::Float;
        q.defaultFloat = p.value("default", 0.0f);
      } else if (type == "int") {
        q.type = AnimatorParameterType::Int;
        q.defaultInt = p.value("default", 0);
      } else if (type == "bool") {
        q.type = AnimatorParameterType::Bool;
        q.defaultBool = p.value("default", false);
      } else {
        throw std::runtime_error("parameter '" + q.name + "' has unknown type '" + type + "'");
      }
      c->parameters.push_back(q);
    }
    for (const auto& s : j.at("states")) {
      AnimatorState q;
      q.name = s.at("name").get<std::string>();
      q.speed = s.value("speed", 1.0f);
      q.clip = s.value("clip", std::string());
      q.blendParameter = s.value("blendParameter", std::string());
      if (s.contains("blend"))
        for (const auto& b : s.at("blend"))
          q.blend.push_back({b.at("clip").get<std::string>(), b.value("threshold", 0.0f), b.value("timeScale", 1.0f)});
      // StateLength relies on ascending thresholds: it treats the front and back as the ends of
      // the range. Children with equal thresholds may come out in either order.
      std::sort(q.blend.begin(), q.blend.end(),
                [](const BlendChild& a, const BlendChild& b) { return a.threshold < b.threshold; });
      c->states.push_back(q);
    }
    for (const auto& t : j.at("transitions")) {
      AnimatorTransition q;
      q.from = t.value("from", std::string("*"));
      q.to = t.at("to").get<std::string>();
      q.hasExitTime = t.value("hasExitTime", false);
      q.exitTime = t.value("exitTime", 1.0f);
      // A negative fade time is raised to 0.
      q.duration = std::max(0.0f, t.value("duration", 0.25f));
      q.canTransitionToSelf = t.value("canTransitionToSelf", false);
      if (t.contains("conditions"))
        for (const auto& k : t.at("conditions")) {
          AnimatorCondition cond;
          std::string mode = k.value("mode", std::string("if"));
          if (!ParseMode(mode, cond.mode)) throw std::runtime_error("unknown condition mode '" + mode + "'");
          cond.parameter = k.at("parameter").get<std::string>();
          cond.threshold = k.value("threshold", 0.0f);
          q.conditions.push_back(cond);
        }
      // States are complete by now, so a target listed anywhere in the text is found.
      if (c->FindState(q.to) < 0) throw std::runtime_error("transition to unknown state '" + q.to + "'");
      c->transitions.push_back(q);
    }
  } catch (const std::exception& e) {
    Log::Error(std::string("Animator controller: malformed data: ") + e.what());
    return nullptr;
  }
  c->clips = std::move(clips);
  return c;
}

// Model::Load logs its own failures, so a null model adds no second line. The controller shares
// ownership of its clips and stays usable after the model is released.
std::shared_ptr<AnimatorController> AnimatorController::Load(const std::string& path) {
  auto model = Model::Load(path);
  if (!model) return nullptr;
  if (!model->controller) {
    Log::Error("Animator controller: " + path + " carries no controller");
    return nullptr;
  }
  return model->controller;
}

}  // namespace eng
