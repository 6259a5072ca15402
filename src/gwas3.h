/*
 * Declares the entry point of the fast association scan, which takes its settings from the options
 * rather than from parameters.
 */
#pragma once

void gwas3();
