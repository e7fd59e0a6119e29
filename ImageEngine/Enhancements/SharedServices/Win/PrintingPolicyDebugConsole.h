// The printing policy that sends text to the debug console (Modules bit 1).
#ifndef SHARED_SERVICES_PRINTING_POLICY_DEBUG_CONSOLE_H
#define SHARED_SERVICES_PRINTING_POLICY_DEBUG_CONSOLE_H

class PrintingPolicyDebugConsole
{
public:
    bool Print(const char* text);
    bool IsEnabled() const { return enabled; }
    const char* NewLine() const { return "\n"; }
    void ApplyModes(unsigned int modes) { enabled = (modes & 1u) == 1u; }

private:
    bool enabled = true;
};

#endif
