#pragma once
// Messages of the device library for the operator ("Error" boxes). The library sits below the
// settings model's notifier, so the program installs a sink here that forwards to it; without
// one the message goes to the debug log.
#include <functional>
#include <string_view>

using OperatorMessageSink = std::function<void(std::string_view caption, std::string_view text)>;

// Returns the sink installed before.
OperatorMessageSink SetOperatorMessageSink(OperatorMessageSink sink);
void OperatorError(std::string_view text);
