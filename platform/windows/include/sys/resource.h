#pragma once
// Windows has no per-process limit on open descriptors to raise: getrlimit() says so.
#define RLIMIT_NOFILE 7
struct rlimit
{
    unsigned long long rlim_cur;
    unsigned long long rlim_max;
};
inline int getrlimit(int, struct rlimit*)
{
    return -1;
}
inline int setrlimit(int, const struct rlimit*)
{
    return -1;
}
