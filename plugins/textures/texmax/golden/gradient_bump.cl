float4 color1_3 = (float4)(0.0f,0.0f,0.0f,0.0f);
float4 color2_3 = (float4)(0.0f,0.0f,0.0f,0.0f);
float4 color3_3 = (float4)(0.0f,0.0f,0.0f,0.0f);
float4 colorTex_3 = (float4)(0.0f,0.0f,0.0f,0.0f);
float4 colorDX_3 = (float4)(0.0f,0.0f,0.0f,0.0f);
float4 colorDY_3 = (float4)(0.0f,0.0f,0.0f,0.0f);
Matrix43 uvwMat;
float4 hitTexUV_base = (float4)( 0.0f, 0.0f, 0.0f, 0.0f );
hitTexUV_base,uvwMat = uvw_hitAndMatrixUVW();
float4 dTDdx = matPostMultVec43MtxOnly( &uvwMat, rayState->dPdx );
float4 dTDdy = matPostMultVec43MtxOnly( &uvwMat, rayState->dPdy );
float4 pmin = (float4)(0.0f,0.0f,0.0f,0.0f);
float4 pmax = (float4)(0.0f,0.0f,0.0f,0.0f);
pmin.x = min( dTDdx.x, pmin.x ); pmin.y = min( dTDdx.y, pmin.y ); pmin.z = min( dTDdx.z, pmin.z );
pmax.x = max( dTDdx.x, pmax.x ); pmax.y = max( dTDdx.y, pmax.y ); pmax.z = max( dTDdx.z, pmax.z );
pmin.x = min( dTDdy.x, pmin.x ); pmin.y = min( dTDdy.y, pmin.y ); pmin.z = min( dTDdy.z, pmin.z );
pmax.x = max( dTDdy.x, pmax.x ); pmax.y = max( dTDdy.y, pmax.y ); pmax.z = max( dTDdy.z, pmax.z );
float4 duvw = pmax - pmin;
float f0, f1;
float4 c0 = (float4)(0.0f,0.0f,0.0f,0.0f);
float4 c1 = (float4)(1.0f,1.0f,1.0f,1.0f);
{
float4 hitTexUV = hitTexUV_base;
float f = getFunc3( hitTexUV, mtlData );
{
color1_3 = sample_color();
}
{
}
{
}
colorTex_3 = getColor3( f, color1_3, color2_3, color3_3 );
}
{
float4 hitTexUV = hitTexUV_base+(float4)(duvw.x,0.0f,0.0f,0.0f);
float f = getFunc3( hitTexUV, mtlData );
{
color1_3 = sample_color();
}
{
}
{
}
colorDX_3 = getColor3( f, color1_3, color2_3, color3_3 );
}
{
float4 hitTexUV = hitTexUV_base+(float4)(0.0f,duvw.y,0.0f,0.0f);
float f = getFunc3( hitTexUV, mtlData );
{
color1_3 = sample_color();
}
{
}
{
}
colorDY_3 = getColor3( f, color1_3, color2_3, color3_3 );
}
float resTex = (colorTex_3.x+colorTex_3.y+colorTex_3.z) / 3.0f;
float resTexDX = (colorDX_3.x+colorDX_3.y+colorDX_3.z) / 3.0f;
float resTexDY = (colorDY_3.x+colorDY_3.y+colorDY_3.z) / 3.0f;
resTexDX -= resTex;
resTexDY -= resTex;
if( duvw.x ) resTexDX *= 1.0f / duvw.x;
if( duvw.y ) resTexDY *= 1.0f / duvw.y;
matInvertSelf43( &uvwMat );
uvwMat.col1 = normalize( uvwMat.col1 );
uvwMat.col2 = normalize( uvwMat.col2 );
uvwMat.col3 = rayState->rayHitNormal;
float4 df=(float4)( -resTexDX, -resTexDY, 1.0f, 0.0f );
result = matPostMultVec43MtxOnly( &uvwMat, df );
