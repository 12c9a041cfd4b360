#pragma once
// Joins the subsystems at start-up: the hooks through which each one reaches the others.
void BindSubsystemHooks();
