// SPDX-License-Identifier: MIT
#pragma once

#include <stdexcept>
#include <string>

// The program's one base error type: every failure that reaches the operator carries a
// message text. The admin thread reports it to the log; the window shows it in its error box.
class EKivoError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
