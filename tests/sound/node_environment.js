// Emscripten's C library sees an environment of its own, not node's: the
// variable that tells the test which mix paths to expect is handed over.
Module.preRun = (Module.preRun || []).concat(() => {
    if (process.env.CORVALEN_EXPECTED_MIX_PATHS !== undefined)
        ENV.CORVALEN_EXPECTED_MIX_PATHS = process.env.CORVALEN_EXPECTED_MIX_PATHS;
});
