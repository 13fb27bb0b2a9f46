#pragma once

// Draws indexes uniformly from 0 .. n - 1. The password generator takes one, so tests can
// script its draws.
class RandomIndexSource
{
public:
    virtual ~RandomIndexSource() = default;
    // n >= 1.
    virtual int nextIndex(int n) = 0;
};
