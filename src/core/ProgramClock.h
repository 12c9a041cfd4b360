#pragma once
// The program-wide "now": the time of the clock process's last run. Model time stamps and
// age tests read it, so everything done within one tick sees the same time.

// Date-time in days; the system time until the clock process first runs.
double Now();
// Called by the clock process; tests set their own time.
void SetNow(double dateTime);
