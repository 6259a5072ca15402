/*
 * Declares regscan1 at global scope, so callers need no namespace qualifier.
 */
#pragma once

void regscan1();
