// A failure of the host itself (no state, a plug-in that will not load),
// with a message for the user.
#ifndef HOST_SCRIPT_HOST_HOST_ERROR_H
#define HOST_SCRIPT_HOST_HOST_ERROR_H

#include <stdexcept>

namespace host
{
class HostError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
}

#endif
