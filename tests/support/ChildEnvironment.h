// What a test hands to execve for a child program: this process's environment with entries
// replaced or removed, and a list of strings as the null-ended pointer array exec takes.
// Both are made before the fork, since the child may only exec.
#pragma once
#include <string>
#include <vector>

extern char** environ;

// This process's environment, with every NAME=value of `extra` in place of an entry of that
// name, and without the entries named in `unset`.
inline std::vector<std::string> EnvironmentWith(
    const std::vector<std::string>& extra, const std::vector<std::string>& unset = {})
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string item = *entry;
        bool replaced = false;
        for (const std::string& e : extra)
            replaced = replaced || item.compare(0, e.find('=') + 1, e, 0, e.find('=') + 1) == 0;
        for (const std::string& name : unset)
            replaced = replaced || item.compare(0, name.size() + 1, name + "=") == 0;
        if (!replaced)
            env.push_back(item);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// Pointers into `texts`, ended by a null pointer; valid while `texts` lives unchanged.
inline std::vector<char*> Pointers(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}
