/*
 * Declares corvex(), which takes no arguments and returns no value.
 */
#pragma once

void corvex();
