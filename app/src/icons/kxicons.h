#pragma once
// The program's shared icons live under ":/icons/images/". The resource sits in a static
// library, so every widget that uses them calls kxInitIcons() once before loading one.

void kxInitIcons();
