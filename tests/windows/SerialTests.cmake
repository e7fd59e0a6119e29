# Read by ctest after the discovered tests (named after their executable):
# the case that lays down the prefix's real diagnostics folder runs alone.
set_tests_properties(
  windows_module_log_files_test.DiagnosticsFolder.DebugIniSelectsTheOutputsOfEveryProcess
  PROPERTIES RUN_SERIAL TRUE)
