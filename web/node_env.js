// The command-line build under Node: the process environment is the game's
// (TAVRO_ASSETS names the generated assets, TAVRO_FONTS the font folder).
Module['preRun'] = (Module['preRun'] || []).concat([function() {
  for (var name in process.env) ENV[name] = process.env[name];
}]);
