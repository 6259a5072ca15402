/*
 * Declares popSel, which takes no arguments and returns no value.
 */
#pragma once

void popSel();
