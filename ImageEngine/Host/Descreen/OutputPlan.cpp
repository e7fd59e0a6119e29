/*
 * Pairs each input path with an output path and refuses plans in which files would overwrite each
 * other. The checks run while the list is built, so a UsageError means that no plan is returned at
 * all.
 */
#include "OutputPlan.h"

#include <filesystem>
#include <set>
#include <system_error>

namespace descreen
{
namespace
{
std::size_t NameStart(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// Sees through links and different spellings of a path. An output that does not exist yet sets the
// error or compares unequal, and so counts as different.
bool SameFile(const std::string& a, const std::string& b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}
}

std::string DescreenedName(const std::string& input)
{
    const std::size_t name_start = NameStart(input);
    const std::size_t dot = input.find_last_of('.');
    // The dot must lie inside the name: a.b/scan gets the suffix at its end, and so does .scan,
    // whose dot starts the name.
    if (dot == std::string::npos || dot <= name_start)
        return input + "-descreened";
    return input.substr(0, dot) + "-descreened" + input.substr(dot);
}

std::vector<Job> PlanJobs(const std::vector<std::string>& inputs, const std::string& output,
                          const std::string& output_folder, bool in_place)
{
    if (!output.empty() && inputs.size() != 1)
        throw UsageError("-o names the output of one input; use --out-dir for several");
    std::vector<Job> jobs;
    std::set<std::string> outputs;
    for (const std::string& input : inputs)
    {
        Job job{input, output};
        if (in_place)
            job.output = input;
        else if (!output_folder.empty())
            job.output = output_folder + "/" + input.substr(NameStart(input));
        else if (output.empty())
            job.output = DescreenedName(input);
        if (!in_place && (job.output == input || SameFile(job.output, input)))
            throw UsageError("the output of '" + input +
                             "' would replace it; choose another -o or --out-dir, or give --in-place");
        if (!outputs.insert(job.output).second)
            throw UsageError("two inputs would both be written to '" + job.output + "'");
        jobs.push_back(job);
    }
    return jobs;
}
}
