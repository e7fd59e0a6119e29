# Read by ctest after the discovered tests: the cases that use the prefix's
# real diagnostics folder run alone.
set_tests_properties(DiagnosticsFolder.DebugIniSelectsTheOutputsOfEveryProcess PROPERTIES RUN_SERIAL TRUE)
