Matrix43 uvwMat;
float4 hitTexUV = (float4)( 0.0f, 0.0f, 0.0f, 0.0f );
hitTexUV,uvwMat = uvw_hitAndMatrixUVW();
NoiseParams noiseParams;
NoiseParams_set(
&noiseParams,
1.000000f,1.000000f,2.000000f,1.000000f,1.000000f,
3,1,
1.000000f,1.000000f,1.000000f,
0,
0.500000f,0.000000f
);
float4 dTDdx = matPostMultVec43( &uvwMat, rayState->dPdx );
float4 dTDdy = matPostMultVec43( &uvwMat, rayState->dPdy );
float4 pmin = (float4)(0.0f,0.0f,0.0f,0.0f);
float4 pmax = (float4)(0.0f,0.0f,0.0f,0.0f);
pmin.x = min( dTDdx.x, pmin.x ); pmin.y = min( dTDdx.y, pmin.y ); pmin.z = min( dTDdx.z, pmin.z );
pmax.x = max( dTDdx.x, pmax.x ); pmax.y = max( dTDdx.y, pmax.y ); pmax.z = max( dTDdx.z, pmax.z );
pmin.x = min( dTDdy.x, pmin.x ); pmin.y = min( dTDdy.y, pmin.y ); pmin.z = min( dTDdy.z, pmin.z );
pmax.x = max( dTDdy.x, pmax.x ); pmax.y = max( dTDdy.y, pmax.y ); pmax.z = max( dTDdy.z, pmax.z );
float4 duvw = pmax - pmin;
float resTex = getNoise5( &noiseParams, hitTexUV, mtlData );
float resTexDX = getNoise5( &noiseParams, hitTexUV+(float4)(duvw.x,0.0f,0.0f,0.0f), mtlData );
float resTexDY = getNoise5( &noiseParams, hitTexUV+(float4)(0.0f,duvw.y,0.0f,0.0f), mtlData );
float resTexDZ = getNoise5( &noiseParams, hitTexUV+(float4)(0.0f,0.0f,duvw.z,0.0f), mtlData );
resTexDX -= resTex;
resTexDY -= resTex;
resTexDZ -= resTex;
if( duvw.x ) resTexDX *= 1.0f / duvw.x;
if( duvw.y ) resTexDY *= 1.0f / duvw.y;
if( duvw.z ) resTexDZ *= 1.0f / duvw.z;
matInvertSelf43( &uvwMat );
uvwMat.col1 = normalize( uvwMat.col1 );
uvwMat.col2 = normalize( uvwMat.col2 );
uvwMat.col3 = rayState->rayHitNormal;
float4 bumpVec5 = matPostMultVec43MtxOnly( &uvwMat, (float4)( resTexDX, resTexDY, resTexDZ+(1.0f/2.000000f), 0.0f ) * 2.000000f );
result = bumpVec5;
