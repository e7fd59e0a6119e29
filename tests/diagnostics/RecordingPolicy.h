// A printing policy that keeps what it is given, for tests of loggers.
#ifndef DIAGNOSTICS_RECORDING_POLICY_H
#define DIAGNOSTICS_RECORDING_POLICY_H

#include <string>
#include <vector>

namespace diagnostics_test
{
// Printed texts and events are kept apart, so a test can check the order of construction, settings
// and modes without the lines in between.
struct Recording
{
    std::vector<std::string> printed;
    std::vector<std::string> events;
};

// A logger creates its own policy object, so tests reach the results through this shared one.
inline Recording& TheRecording()
{
    static Recording recording;
    return recording;
}

// Enabled by Modules bit 1, like the debug console.
class RecordingPolicy
{
public:
    RecordingPolicy() { TheRecording().events.push_back("policy constructed"); }
    // Stores the text even while disabled; honouring IsEnabled is the caller's part, and tests
    // rely on seeing when it is not done.
    bool Print(const char* text)
    {
        TheRecording().printed.push_back(text);
        return true;
    }
    bool IsEnabled() const { return enabled; }
    const char* NewLine() const { return "\n"; }
    void ApplyModes(unsigned int modes)
    {
        TheRecording().events.push_back("ApplyModes " + std::to_string(modes));
        // Only bit 1 counts: 3 enables, 2 disables.
        enabled = (modes & 1u) == 1u;
    }

private:
    bool enabled = true;
};

// NewLine is not virtual, so "\r\n" is seen only by code that uses this exact type, as a Logger
// instantiated with it does.
class CrLfRecordingPolicy : public RecordingPolicy
{
public:
    const char* NewLine() const { return "\r\n"; }
};

// The settings a test's logger receives from RecordedSettings.
struct ChosenSettings
{
    unsigned int modes = 1;
    bool show_time = false;
    bool show_module = false;
    bool show_thread = false;
};

inline ChosenSettings& TheChosenSettings()
{
    static ChosenSettings settings;
    return settings;
}

inline bool RecordedSettings(const char* module_name, unsigned int* modes, bool* show_time, bool* show_module,
                             bool* show_thread)
{
    // Noted before the outputs are written, so the event shows the caller's initial values. They
    // are read here, so the pointers must be valid and the variables initialised.
    TheRecording().events.push_back(std::string("settings for ") + module_name + " found modes " +
                                    std::to_string(*modes) + (*show_time || *show_module || *show_thread ? " on" : " off"));
    const ChosenSettings& chosen = TheChosenSettings();
    *modes = chosen.modes;
    *show_time = chosen.show_time;
    *show_module = chosen.show_module;
    *show_thread = chosen.show_thread;
    return true;
}

// Call it before constructing the logger, because clearing afterwards would lose the construction
// events and the new settings would come too late.
inline void ResetRecording(const ChosenSettings& settings)
{
    TheRecording() = Recording{};
    TheChosenSettings() = settings;
}
}

#endif
