#include "OutputPlan.h"

#include <set>
#include <sys/stat.h>

namespace descreen
{
namespace
{
std::size_t NameStart(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

bool SameFile(const std::string& a, const std::string& b)
{
    struct stat first;
    struct stat second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}
}

std::string DescreenedName(const std::string& input)
{
    const std::size_t name_start = NameStart(input);
    const std::size_t dot = input.find_last_of('.');
    if (dot == std::string::npos || dot <= name_start)
        return input + "-descreened";
    return input.substr(0, dot) + "-descreened" + input.substr(dot);
}

std::vector<Job> PlanJobs(const std::vector<std::string>& inputs, const std::string& output,
                          const std::string& output_folder)
{
    if (!output.empty() && inputs.size() != 1)
        throw UsageError("-o names the output of one input; use --out-dir for several");
    std::vector<Job> jobs;
    std::set<std::string> outputs;
    for (const std::string& input : inputs)
    {
        Job job{input, output};
        if (!output_folder.empty())
            job.output = output_folder + "/" + input.substr(NameStart(input));
        else if (output.empty())
            job.output = DescreenedName(input);
        if (job.output == input || SameFile(job.output, input))
            throw UsageError("the output of '" + input + "' would replace it; choose another -o or --out-dir");
        if (!outputs.insert(job.output).second)
            throw UsageError("two inputs would both be written to '" + job.output + "'");
        jobs.push_back(job);
    }
    return jobs;
}
}
