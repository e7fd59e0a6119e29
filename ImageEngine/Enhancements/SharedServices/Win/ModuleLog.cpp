#include "ModuleLog.h"

#include "Logger.h"
#include "ModuleLogSettings.h"
#include "PrintingPolicyCombo.h"

// Built on the first message: the log file is opened, then "Debug.ini" is read
// and announced. Whatever the construction created first (path buffers, the
// failure-report logger) is destroyed after the log at unload, so the log's
// last report still has somewhere to go.
AbstractLogger* ImageProcessingLogger()
{
    static Logger<PrintingPolicyCombo> module_log("ImageProcessing", ReadModuleLogSettings);
    return &module_log;
}
