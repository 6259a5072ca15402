/*
 * Declares gwas2(), callable without arguments and returning nothing.
 */
#pragma once

void gwas2();
