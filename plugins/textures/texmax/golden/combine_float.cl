{
  float4 temp;
temp = sample_color();
  float intens=(temp.x+temp.y+temp.z)/3.0f;
  if (intens<0.0f) intens=0.0f;
  if (intens>1.0f) intens=1.0f;
  result=0.250000f*(1.0f-0.500000f)+intens*0.500000f;
}
