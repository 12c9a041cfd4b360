#pragma once
// The program-wide "now": the time of the last clock tick, used for every time stamp and
// age test. Until a tick has set it, the system clock answers.
double Now();
void SetNow(double dateTime);
