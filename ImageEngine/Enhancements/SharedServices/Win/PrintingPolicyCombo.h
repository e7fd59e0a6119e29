// The module log's printing policy: the debug console and the log file, each
// switched by its Modules bit.
#ifndef SHARED_SERVICES_PRINTING_POLICY_COMBO_H
#define SHARED_SERVICES_PRINTING_POLICY_COMBO_H

#include "PrintingPolicyDebugConsole.h"
#include "PrintingPolicyFile.h"

class PrintingPolicyCombo
{
public:
    bool Print(const char* text)
    {
        if (!IsEnabled() || text == nullptr)
            return false;
        debug_console.Print(text);
        file.Print(text);
        return true;
    }
    bool IsEnabled() const { return debug_console.IsEnabled() || file.IsEnabled(); }
    const char* NewLine() const { return debug_console.NewLine(); }
    void ApplyModes(unsigned int modes)
    {
        debug_console.ApplyModes(modes);
        file.ApplyModes(modes);
    }

private:
    PrintingPolicyDebugConsole debug_console;
    PrintingPolicyFile file;
};

#endif
