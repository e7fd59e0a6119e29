// The interface every logger offers: one decorated line, or raw text.
#ifndef SHARED_SERVICES_ABSTRACT_LOGGER_H
#define SHARED_SERVICES_ABSTRACT_LOGGER_H

class AbstractLogger
{
public:
    virtual bool Print(const char* format, ...) = 0;
    virtual bool PrintRaw(const char* format, ...) = 0;
    virtual ~AbstractLogger() = default;
};

#endif
