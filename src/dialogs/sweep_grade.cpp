/*
 * Maps a lane's window width to a grade, then the grade to its caption text and colour.
 */
#include "dialogs/sweep_grade.h"

SweepGrade GradeSweepWidth(int32_t width) {
    // Checked first, since 16 would otherwise fall into Pass.
    if (width == 16)
        return SweepGrade::Unavailable;
    if (width >= 11)
        return SweepGrade::Pass;
    if (width >= 8)
        return SweepGrade::Warning;
    return SweepGrade::Fail;
}

const char* SweepGradeText(SweepGrade grade) {
    switch (grade) {
    case SweepGrade::Unavailable:
        return "Un-available!";
    case SweepGrade::Pass:
        return "Range Pass!";
    case SweepGrade::Warning:
        return "Range Warning!";
    case SweepGrade::Fail:
        break;
    }
    // Fail leaves the switch to this shared return, which also takes any value outside the enum.
    return "Range Fail!";
}

uint32_t SweepGradeColor(SweepGrade grade) {
    switch (grade) {
    case SweepGrade::Pass:
        return 0x008000;
    case SweepGrade::Warning:
        return 0x808000;
    case SweepGrade::Unavailable:
    case SweepGrade::Fail:
        break;
    }
    return 0x0000FF;
}

std::string SweepLaneName(int lane) {
    // Lanes 0-3 are DQSI and 4 up are DQSO, numbered by lane % 4: lane 6 gives DQSO[2].
    return std::string(lane < 4 ? "DQSI[" : "DQSO[") + std::to_string(lane % 4) + "]";
}

std::string SweepGradeCaption(int lane, int32_t width) {
    return SweepLaneName(lane) + " " + SweepGradeText(GradeSweepWidth(width));
}
