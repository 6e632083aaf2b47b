#!/usr/bin/env bash
# Prepares the Wine prefix (with the simulated service) that every end-to-end
# script copies, so only this one pays for a new prefix.
source "$(dirname "$0")/../../../scripts/e2e-lib"
e2e_make_template "$E2E_TEMPLATE"
[ -f "$E2E_TEMPLATE/prefix/.lumvex-ready" ] && [ -f "$E2E_TEMPLATE/prefix/drive_c/windows/system32/lumvex-sim.exe" ]
