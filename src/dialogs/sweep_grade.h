#pragma once
// How the NAND sweep result view grades a strobe lane by the width of its safe window
// (no Qt). Lanes are numbered in the view's order: DQSI 0-3, then DQSO 0-3.
#include <cstdint>
#include <string>

enum class SweepGrade { Unavailable, Pass, Warning, Fail };

// 16: the whole range passed, no window was found; 11 or more: pass; 8-10: warning; less: fail.
SweepGrade GradeSweepWidth(int32_t width);
// "Un-available!", "Range Pass!", "Range Warning!", "Range Fail!".
const char* SweepGradeText(SweepGrade grade);
// The label colour as 0x00BBGGRR: red, green or teal.
uint32_t SweepGradeColor(SweepGrade grade);
// "DQSI[0]" .. "DQSO[3]".
std::string SweepLaneName(int lane);
// The lane's grade caption: "DQSO[2] Range Warning!".
std::string SweepGradeCaption(int lane, int32_t width);
