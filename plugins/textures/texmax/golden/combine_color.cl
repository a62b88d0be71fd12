float4 tempColor7;
{
	tempColor7 = sample_color();
}
tempColor7=(float4)(0.200000f, 0.400000f, 0.600000f, 1.0f)*(1.0f-0.500000f*tempColor7.w)+tempColor7*0.500000f;
tempColor7=(float4)(1.0f, 1.0f, 1.0f, 1.0f)-tempColor7;
result=tempColor7;
