A	5
B	3
A	1
