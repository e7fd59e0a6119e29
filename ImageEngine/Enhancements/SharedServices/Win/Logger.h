// Logger<PrintingPolicy>: turns a printf-style message into one line with an
// optional prefix and hands it to its printing policy.
//
// A line is "[time] name {thread}: message" and the policy's terminator; each
// prefix piece is present only when its switch is on, the ": " only when at
// least one piece is. A printing policy is a plain class with
//   bool Print(const char* text); bool IsEnabled(); const char* NewLine();
//   void ApplyModes(unsigned int modes);
#ifndef SHARED_SERVICES_LOGGER_H
#define SHARED_SERVICES_LOGGER_H

#include "AbstractLogger.h"
#include "BoundedText.h"
#include "SystemText.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Fills a logger's settings once, at its construction; the result is ignored.
using LoggerSettingsFunction = bool (*)(const char* module_name, unsigned int* modes, bool* show_time,
                                        bool* show_module, bool* show_thread);

template <typename PrintingPolicy>
class Logger : public AbstractLogger
{
public:
    static const std::size_t LINE_CAPACITY = 1024;
    static const std::size_t NAME_CAPACITY = 128;

    Logger(const char* name, LoggerSettingsFunction settings)
    {
        CopyBounded(module_name, NAME_CAPACITY, name);
        settings(name, &modes, &show_time, &show_module, &show_thread);
        printing_policy.ApplyModes(modes);
    }

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    bool Print(const char* format, ...) override
    {
        if (!printing_policy.IsEnabled())
            return true;
        // The terminator is kept whatever the message's length, so that an
        // overlong message still ends its own line.
        const char* new_line = printing_policy.NewLine();
        const std::size_t content_capacity = LINE_CAPACITY - std::min(std::strlen(new_line), LINE_CAPACITY - 1);
        char line[LINE_CAPACITY] = "";
        AppendPrefix(line, content_capacity);

        char message[LINE_CAPACITY] = "";
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(message, sizeof message, format, arguments);
        va_end(arguments);
        AppendBounded(line, content_capacity, message);
        AppendBounded(line, LINE_CAPACITY, new_line);
        return printing_policy.Print(line);
    }

    bool PrintRaw(const char* format, ...) override
    {
        if (!printing_policy.IsEnabled())
            return true;
        char text[LINE_CAPACITY] = "";
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        const char* new_line = printing_policy.NewLine();
        if (std::strcmp(new_line, "\n") == 0)
            return printing_policy.Print(text);
        char translated[LINE_CAPACITY] = "";
        for (const char* piece = text; *piece != '\0';)
        {
            const char* line_feed = std::strchr(piece, '\n');
            const std::size_t length = line_feed == nullptr ? std::strlen(piece) : static_cast<std::size_t>(line_feed - piece);
            AppendPiece(translated, piece, length);
            if (line_feed == nullptr)
                break;
            AppendBounded(translated, LINE_CAPACITY, new_line);
            piece = line_feed + 1;
        }
        return printing_policy.Print(translated);
    }

    ~Logger() override = default;

private:
    void AppendPrefix(char* line, std::size_t capacity) const
    {
        bool prefix_written = false;
        if (show_time)
        {
            char time_text[256];
            platform::FormatLocalTime(time_text, sizeof time_text);
            AppendBounded(line, capacity, "[");
            AppendBounded(line, capacity, time_text);
            AppendBounded(line, capacity, "]");
            prefix_written = true;
        }
        if (show_module)
        {
            if (prefix_written)
                AppendBounded(line, capacity, " ");
            AppendBounded(line, capacity, module_name);
            prefix_written = true;
        }
        if (show_thread)
        {
            if (prefix_written)
                AppendBounded(line, capacity, " ");
            char thread_text[128];
            std::snprintf(thread_text, sizeof thread_text, "{%lX}", platform::CurrentThreadId());
            AppendBounded(line, capacity, thread_text);
            prefix_written = true;
        }
        if (prefix_written)
            AppendBounded(line, capacity, ": ");
    }

    static void AppendPiece(char* buffer, const char* piece, std::size_t length)
    {
        char part[LINE_CAPACITY];
        const std::size_t kept = std::min(length, LINE_CAPACITY - 1);
        std::memcpy(part, piece, kept);
        part[kept] = '\0';
        AppendBounded(buffer, LINE_CAPACITY, part);
    }

    char module_name[NAME_CAPACITY] = "";
    unsigned int modes = 0;
    bool show_time = false;
    bool show_module = false;
    bool show_thread = false;
    PrintingPolicy printing_policy;
};

#endif
