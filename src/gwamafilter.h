/*
 * Declares gwamaFilter() for callers; it has no parameters and no return value.
 */
#pragma once

void gwamaFilter();
