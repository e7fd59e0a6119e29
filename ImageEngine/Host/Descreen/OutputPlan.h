// Which file each input of the descreen tool goes to: the one -o names (one
// input only), the same name in the --out-dir folder, or by default beside
// the input with "-descreened" before the extension (scan.tif gives
// scan-descreened.tif). An output never replaces its input or another output,
// unless the inputs are to be replaced in place, each by its own output.
#ifndef HOST_DESCREEN_OUTPUT_PLAN_H
#define HOST_DESCREEN_OUTPUT_PLAN_H

#include <stdexcept>
#include <string>
#include <vector>

namespace descreen
{
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct Job
{
    std::string input;
    std::string output;
};

std::string DescreenedName(const std::string& input);

// Throws UsageError for a plan that would lose a file.
std::vector<Job> PlanJobs(const std::vector<std::string>& inputs, const std::string& output,
                          const std::string& output_folder, bool in_place = false);
}

#endif
